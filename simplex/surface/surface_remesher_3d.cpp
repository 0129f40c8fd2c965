/*
 * Remeshes a surface in 3-D by running the 3-D frontal remesher on the input macro mesh and
 * copying its triangles into the output. Each hole piece the front leaves is then remeshed in a
 * plane. A hole piece is flattened by LSCM, its collar triangles are deleted and its element
 * chains are closed by strips or fans. When the flattened piece still folds, it is replaced by a
 * triangulation of its chord polygon before the 2-D front meshes it. Results are lifted back
 * through a per-vertex 3-D position attribute on the flattened mesh. Fixed vertices reach their
 * output vertices through the maps built by transfer_frontal_result, and leftover holes go through
 * fill_hole_piece. The anonymous helpers are planar predicates built on orient2d.
 */
#include <simplex/surface/surface_remesher_3d.hpp>

#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/basic/logger.hpp>
#include <openorvane/mesh/surface_mesh_builder.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <algorithm>
#include <numerics/linear_solver.hpp>
#include <numerics/lscm.hpp>

#include <openorvane/geometry/predicates.hpp>

#include <simplex/metric/constant_metric.hpp>
#include <simplex/surface/hole_piece_simplification.hpp>
#include <simplex/surface/frontal/frontal_remesher_2d.hpp>
#include <simplex/surface/frontal/frontal_remesher_3d.hpp>
#include <simplex/metric/metric.hpp>
#include <simplex/remeshing_data.hpp>

namespace
{
    using namespace orvane;

    using DirectedEdges = absl::flat_hash_set< std::pair< index_t, index_t > >;

    /// Every polygon edge of the mesh as a (start, end) vertex pair.
    DirectedEdges directed_edges( const TriangulatedSurface< 2 >& mesh )
    {
        // In the set, each path edge is later checked reversed and as given. This tells whether
        // the path runs along a piece polygon's edge and which way.
        DirectedEdges edges;
        for( index_t p = 0; p < mesh.nb_polygons(); p++ )
        {
            for( const local_index_t e : { 0, 1, 2 } )
            {
                const auto [start, end] = mesh.polygon_edge_vertices( { p, e } );
                edges.emplace( start, end );
            }
        }
        return edges;
    }

    double orient( const Point< 2 >& a, const Point< 2 >& b, const Point< 2 >& c )
    {
        // Positive means a, b, c turn counter-clockwise, which is how every caller here reads the
        // sign. Zero means collinear.
        return detail::orient2d( a, b, c );
    }

    /// Whether the closed segments [a, b] and [c, d] share a point.
    bool segments_meet( const Point< 2 >& a,
        const Point< 2 >& b,
        const Point< 2 >& c,
        const Point< 2 >& d )
    {
        const auto o1 = orient( a, b, c );
        const auto o2 = orient( a, b, d );
        const auto o3 = orient( c, d, a );
        const auto o4 = orient( c, d, b );
        // Both ends of one segment strictly on one side of the other's line means no contact. For
        // example, a(0,0) b(2,0) against c(1,1) d(1,2) has o1 and o2 both positive.
        if( ( o1 > 0 && o2 > 0 ) || ( o1 < 0 && o2 < 0 ) || ( o3 > 0 && o4 > 0 )
            || ( o3 < 0 && o4 < 0 ) )
        {
            return false;
        }
        // Here neither segment has both ends strictly on one side of the other's line. So any
        // non-zero orientation means they cross or one touches the other, as with a(0,0) b(2,0)
        // against c(1,-1) d(1,1).
        if( o1 != 0 || o2 != 0 || o3 != 0 || o4 != 0 )
        {
            return true;
        }
        // Collinear: the segments meet when their boxes do.
        for( const local_index_t axis : { 0, 1 } )
        {
            if( std::max( a.value( axis ), b.value( axis ) )
                    < std::min( c.value( axis ), d.value( axis ) )
                || std::max( c.value( axis ), d.value( axis ) )
                       < std::min( a.value( axis ), b.value( axis ) ) )
            {
                return false;
            }
        }
        return true;
    }

    /// Whether the closed polygon through the points is simple (distinct
    /// points, sides meeting only at the shared ends of consecutive sides)
    /// and turns counter-clockwise.
    bool is_simple_counter_clockwise( const std::vector< Point< 2 > >& ring )
    {
        const auto n = ring.size();
        // The quadratic scan rejects repeated points first, which the side tests below would not
        // all catch.
        for( std::size_t i = 0; i < n; i++ )
        {
            for( std::size_t j = i + 1; j < n; j++ )
            {
                if( ring[i] == ring[j] )
                {
                    return false;
                }
            }
        }
        for( std::size_t i = 0; i < n; i++ )
        {
            const auto& a = ring[i];
            const auto& b = ring[( i + 1 ) % n];
            const auto& c = ring[( i + 2 ) % n];
            // Consecutive sides folding back onto each other.
            if( orient( a, b, c ) == 0 && segments_meet( a, b, b, c ) )
            {
                const auto on_side = []( const Point< 2 >& p, const Point< 2 >& q,
                                         const Point< 2 >& r ) {
                    // r on the closed segment [p, q], all three collinear.
                    for( const local_index_t axis : { 0, 1 } )
                    {
                        if( r.value( axis ) < std::min( p.value( axis ), q.value( axis ) )
                            || r.value( axis ) > std::max( p.value( axis ), q.value( axis ) ) )
                        {
                            return false;
                        }
                    }
                    return true;
                };
                if( on_side( a, b, c ) || on_side( b, c, a ) )
                {
                    return false;
                }
            }
            // Starting at i + 2 skips the side that shares b. The test skips the side ending at a.
            // For example, with n = 4 and i = 0, only side 2→3 is checked. A triangle checks no
            // pair at all.
            for( std::size_t j = i + 2; j < n; j++ )
            {
                if( ( j + 1 ) % n == i )
                {
                    continue;
                }
                if( segments_meet( a, b, ring[j], ring[( j + 1 ) % n] ) )
                {
                    return false;
                }
            }
        }
        // The lowest point, ties broken by smallest x, is a convex corner of a simple polygon, so
        // the turn there gives the ring's orientation.
        std::size_t lowest{ 0 };
        for( std::size_t i = 1; i < n; i++ )
        {
            if( ring[i].value( 1 ) < ring[lowest].value( 1 )
                || ( ring[i].value( 1 ) == ring[lowest].value( 1 )
                     && ring[i].value( 0 ) < ring[lowest].value( 0 ) ) )
            {
                lowest = i;
            }
        }
        return orient( ring[( lowest + n - 1 ) % n], ring[lowest], ring[( lowest + 1 ) % n] )
               > 0;
    }

    /// Ear clipping of a simple counter-clockwise polygon: triangles of
    /// ring positions, all counter-clockwise, none overlapping another.
    /// Empty when no ear is found (which a simple polygon does not allow).
    std::vector< std::array< std::size_t, 3 > > clip_ears(
        const std::vector< Point< 2 > >& ring )
    {
        std::vector< std::array< std::size_t, 3 > > triangles;
        // left holds the ring positions not yet clipped. Each ear removes its tip b, so n points
        // give n - 2 triangles. The repeated scans cost cubic time in the ring size.
        std::vector< std::size_t > left( ring.size() );
        for( std::size_t i = 0; i < ring.size(); i++ )
        {
            left[i] = i;
        }
        while( left.size() >= 3 )
        {
            const auto n = left.size();
            bool clipped{ false };
            for( std::size_t k = 0; k < n && !clipped; k++ )
            {
                const auto a = left[( k + n - 1 ) % n];
                const auto b = left[k];
                const auto c = left[( k + 1 ) % n];
                // Reflex and flat corners cannot be ear tips.
                if( orient( ring[a], ring[b], ring[c] ) <= 0 )
                {
                    continue;
                }
                bool empty{ true };
                for( const auto q : left )
                {
                    if( q == a || q == b || q == c )
                    {
                        continue;
                    }
                    // A remaining point inside the closed triangle, edges included, blocks the
                    // ear. This keeps triangles from overlapping later ones.
                    if( orient( ring[a], ring[b], ring[q] ) >= 0
                        && orient( ring[b], ring[c], ring[q] ) >= 0
                        && orient( ring[c], ring[a], ring[q] ) >= 0 )
                    {
                        empty = false;
                        break;
                    }
                }
                if( !empty )
                {
                    continue;
                }
                triangles.push_back( { a, b, c } );
                left.erase( left.begin() + static_cast< std::ptrdiff_t >( k ) );
                clipped = true;
            }
            // A full pass without an ear ends the clipping with no triangles at all, never a
            // partial list.
            if( !clipped )
            {
                return {};
            }
        }
        return triangles;
    }

    /// Whether the interiors of two triangles meet. A flat triangle has no
    /// interior. Separating axes: two convex polygons with disjoint
    /// interiors have a side of one of them with the other wholly on its
    /// outer side (or on its line).
    bool interiors_meet( std::array< Point< 2 >, 3 > first, std::array< Point< 2 >, 3 > second )
    {
        for( auto* triangle : { &first, &second } )
        {
            const auto turn = orient( ( *triangle )[0], ( *triangle )[1], ( *triangle )[2] );
            // Each triangle is first turned counter-clockwise so that the side tests below share
            // one sign convention.
            if( turn == 0 )
            {
                return false;
            }
            if( turn < 0 )
            {
                std::swap( ( *triangle )[1], ( *triangle )[2] );
            }
        }
        for( const auto* pair : { &first, &second } )
        {
            const auto& sides = *pair;
            const auto& other = pair == &first ? second : first;
            for( local_index_t e = 0; e < 3; e++ )
            {
                const auto& a = sides[e];
                const auto& b = sides[( e + 1 ) % 3];
                // If one side has all three points of the other triangle on or outside its line,
                // it separates them. So two triangles sharing an edge from opposite sides do not
                // meet.
                if( orient( a, b, other[0] ) <= 0 && orient( a, b, other[1] ) <= 0
                    && orient( a, b, other[2] ) <= 0 )
                {
                    return false;
                }
            }
        }
        return true;
    }

    /// The strip of the sub-path ring[1..]: the ear triangles of the polygon
    /// (chord middle, path), when it is simple, counter-clockwise and its
    /// triangles overlap no polygon of the mesh; empty otherwise.
    std::vector< std::array< std::size_t, 3 > > strip_triangles(
        const TriangulatedSurface< 2 >& mesh, const std::vector< Point< 2 > >& ring )
    {
        // Ring position 0 is the chord's middle, followed by the path points, so the returned
        // triangles index that layout.
        if( !is_simple_counter_clockwise( ring ) )
        {
            return {};
        }
        auto triangles = clip_ears( ring );
        for( const auto& triangle : triangles )
        {
            const std::array< Point< 2 >, 3 > corners{ ring[triangle[0]], ring[triangle[1]],
                ring[triangle[2]] };
            // Every ear is tested against every mesh polygon, so the cost is the product of the
            // two counts.
            for( index_t p = 0; p < mesh.nb_polygons(); p++ )
            {
                const std::array< Point< 2 >, 3 > polygon{ mesh.point(
                                                               mesh.polygon_vertex( { p, 0 } ) ),
                    mesh.point( mesh.polygon_vertex( { p, 1 } ) ),
                    mesh.point( mesh.polygon_vertex( { p, 2 } ) ) };
                if( interiors_meet( corners, polygon ) )
                {
                    return {};
                }
            }
        }
        return triangles;
    }
} // namespace

namespace orvane::internal
{
    void HolePieceRemesher::close_chain( TriangulatedSurface< 2 >& flattened,
        TriangulatedSurfaceBuilder< 2 >& builder,
        const DirectedEdgeSet& piece_edges,
        absl::Span< const index_t > chain )
    {
        // The chain has n + 1 vertices and n path edges. ring_of(from, to) gives the middle of
        // chain[from] and chain[to] followed by chain[from..to]. For example, ring_of(0, 3) holds
        // five points.
        const auto n = chain.size() - 1;
        const auto ring_of = [&]( std::size_t from, std::size_t to ) {
            std::vector< Point< 2 > > ring{
                ( flattened.point( chain[from] ) + flattened.point( chain[to] ) ) * 0.5
            };
            for( auto k = from; k <= to; k++ )
            {
                ring.push_back( flattened.point( chain[k] ) );
            }
            return ring;
        };
        struct Strip
        {
            std::size_t from;
            std::size_t to;
            std::vector< std::array< std::size_t, 3 > > triangles;
        };
        // A strip gets its own chord-middle vertex, whose 3-D position is the midpoint of the
        // chain ends' 3-D points. Ring position p > 0 maps back to chain[from + p - 1].
        const auto add_strip = [&]( const Strip& strip ) {
            const auto first = chain[strip.from];
            const auto last = chain[strip.to];
            const auto middle = builder.create_point(
                ( flattened.point( first ) + flattened.point( last ) ) * 0.5 );
            positions_3d_->set_value(
                middle, ( piece_mesh_.point( first ) + piece_mesh_.point( last ) ) * 0.5 );
            const auto vertex = [&]( std::size_t position ) {
                return position == 0 ? middle : chain[strip.from + position - 1];
            };
            for( const auto& triangle : strip.triangles )
            {
                builder.create_triangle(
                    { vertex( triangle[0] ), vertex( triangle[1] ), vertex( triangle[2] ) } );
            }
        };
        // The region between the whole path and the chord, when it is a
        // simple polygon beside the piece: triangles that fold nowhere.
        if( auto triangles = strip_triangles( flattened, ring_of( 0, n ) ); !triangles.empty() )
        {
            add_strip( { 0, n, std::move( triangles ) } );
            return;
        }
        // Whether the path runs along the piece's own border.
        bool on_border{ true };
        for( std::size_t k = 1; k <= n; k++ )
        {
            // True only when every path edge, reversed, is an edge of a piece polygon.
            on_border = on_border && piece_edges.contains( { chain[k], chain[k - 1] } );
        }
        // The path turns across its chord: split it into the longest
        // stretches that each close into a strip of their own, and leave
        // the other path edges as they are.
        std::vector< Strip > strips;
        std::vector< bool > covered( n, false );
        // Greedy scan: from each start, every end from + 2 onward is tried and the last one that
        // closes is kept. For example, with n = 5, a strip over 0..3 covers edges 0 to 2 and the
        // scan resumes at 3. If 3..5 fails, edges 3 and 4 stay uncovered.
        for( std::size_t from = 0; from + 1 < n; )
        {
            Strip best{ from, from, {} };
            for( auto to = from + 2; to <= n; to++ )
            {
                if( auto triangles = strip_triangles( flattened, ring_of( from, to ) );
                    !triangles.empty() )
                {
                    best = { from, to, std::move( triangles ) };
                }
            }
            if( best.triangles.empty() )
            {
                from++;
                continue;
            }
            for( auto k = best.from; k < best.to; k++ )
            {
                covered[k] = true;
            }
            from = best.to;
            strips.push_back( std::move( best ) );
        }
        const auto middle_point =
            ( flattened.point( chain.front() ) + flattened.point( chain.back() ) ) * 0.5;
        if( on_border && strips.empty() )
        {
            // A path along the border that bulges out of its chord over the
            // piece's polygons: no strip fits beside it, and the plane front
            // needs the border straight along the chord, which the fan from
            // the chord's middle gives (lying over those polygons). A
            // straight path is already its chord: a fan would be flat.
            for( std::size_t k = 1; k <= n; k++ )
            {
                // A fan triangle over a path edge collinear with the middle would be flat, so the
                // chain is left open.
                if( orient( middle_point, flattened.point( chain[k - 1] ),
                        flattened.point( chain[k] ) )
                    == 0 )
                {
                    return;
                }
            }
        }
        else
        {
            // Every path edge must bound a polygon: one the strips leave
            // bare and the piece has on neither side would cut the piece's
            // border.
            bool bare{ false };
            // An edge is bare when no strip covers it and the piece has no polygon edge along it
            // in either direction.
            for( std::size_t k = 0; k < n; k++ )
            {
                bare = bare
                       || ( !covered[k] && !piece_edges.contains( { chain[k + 1], chain[k] } )
                            && !piece_edges.contains( { chain[k], chain[k + 1] } ) );
            }
            // When some edge is bare, the strips found are dropped and the fan below closes the
            // whole path instead.
            if( !bare )
            {
                for( const auto& strip : strips )
                {
                    add_strip( strip );
                }
                return;
            }
        }
        // The fan from the chord's middle, as the path gives it; vertices
        // where such fans meet are split afterwards.
        const auto middle = builder.create_point( middle_point );
        positions_3d_->set_value( middle,
            ( piece_mesh_.point( chain.front() ) + piece_mesh_.point( chain.back() ) ) * 0.5 );
        for( std::size_t k = 1; k <= n; k++ )
        {
            // The fan has n triangles, one per path edge, all sharing the new middle vertex.
            builder.create_triangle( { middle, chain[k - 1], chain[k] } );
        }
    }

    SurfaceRemesher3D::~SurfaceRemesher3D() = default;

    void SurfaceRemesher3D::do_remesh()
    {
        auto& remesher = impl();
        const auto& metric = *remesher.data.metric;
        // The frontal remesher edits the input macro mesh through the surface builder. The fixed
        // macro vertices from the boundary set-up keep their vertices in its result.
        const auto result = run_frontal_remesher_3d(
            remesher.mesh, *remesher.builder, metric, remesher.fixed_macro_vertices );
        const auto map1 = transfer_frontal_result( remesher, result );
        for( const auto& piece : result.holes )
        {
            Logger::log_debug( "\"2D\" = 2D" );
            std::vector< index_t > fixed;
            // The fixed vertices of a hole piece are those already given an output vertex by the
            // 3-D front.
            for( index_t v = 0; v < piece.output_vertices.size(); v++ )
            {
                if( piece.output_vertices[v] != NO_ID )
                {
                    fixed.push_back( v );
                }
            }
            HolePieceRemesher hole{ metric, fixed, *piece.mesh, piece.collar_triangles,
                piece.element_chains };
            auto lifted = hole.remesh();
            const auto& lifted_mesh = *lifted.mesh;
            std::vector< index_t > map2( lifted_mesh.nb_vertices() );
            for( index_t v = 0; v < lifted_mesh.nb_vertices(); v++ )
            {
                const auto [piece_vertex, is_fixed] = lifted.created_vertices[v];
                // Fixed vertices go through the piece's output vertex and then map1, which maps
                // frontal-result vertices to output vertices. Other vertices get new output
                // points.
                map2[v] = is_fixed
                              ? map1.at( piece.output_vertices.at( piece_vertex ) )
                              : remesher.output_builder->create_point( lifted_mesh.point( v ) );
            }
            remesher.write_polygons( lifted_mesh, map2 );
            for( auto& leftover : lifted.holes )
            {
                Logger::log_debug( "\"FILL\" = FILL" );
                // Holes the 2-D front left are reduced and mapped through map2, because their
                // output vertices index the lifted mesh.
                const auto map3 = remesher.fill_hole_piece( leftover, map2 );
                remesher.write_polygons( *leftover.mesh, map3 );
            }
        }
        if( !result.holes.empty() )
        {
            // write_polygons links adjacencies only within each mesh it copies. Edges between the
            // frontal output and the hole pieces are linked once here.
            remesher.output_builder->compute_polygon_adjacencies();
        }
    }

    absl::InlinedVector< index_t, 64 > transfer_frontal_result(
        SurfaceRemesher< RemeshingData< BRep > >::Impl& remesher,
        const FrontalResult< 3 >& result )
    {
        const auto& mesh = *result.mesh;
        absl::InlinedVector< index_t, 64 > answer( mesh.nb_vertices() );
        for( index_t v = 0; v < mesh.nb_vertices(); v++ )
        {
            const auto [macro_vertex, fixed] = result.created_vertices.at( v );
            // fixed_vertex_outputs.at throws std::out_of_range for a fixed macro vertex that the
            // boundary set-up gave no output vertex.
            answer[v] = fixed ? remesher.fixed_vertex_outputs.at( macro_vertex )
                              : remesher.output_builder->create_point( mesh.point( v ) );
        }
        // The returned map lets the hole pieces tie their fixed vertices to the same output
        // vertices.
        remesher.write_polygons( mesh, answer );
        return answer;
    }

    HolePieceRemesher::HolePieceRemesher( const Metric< 3 >& metric,
        absl::Span< const index_t > fixed,
        const TriangulatedSurface< 3 >& piece_mesh,
        absl::Span< const index_t > collar_triangles,
        std::vector< std::vector< index_t > > element_chains )
        : RemeshAlgo< 3 >( metric, fixed ),
          piece_mesh_( piece_mesh ),
          collar_triangles_( collar_triangles ),
          element_chains_( std::move( element_chains ) )
    {
    }

    HolePieceRemesher::~HolePieceRemesher() = default;

    const Point< 3 >& HolePieceRemesher::lifted_point( index_t vertex ) const
    {
        // Valid only after parameterize_piece has set positions_3d_.
        return positions_3d_->value( vertex );
    }

    std::unique_ptr< TriangulatedSurface< 2 > > HolePieceRemesher::parameterize_piece()
    {
        auto parameters = piece_mesh_.vertex_attribute_manager()
                              .find_or_create_attribute< VariableAttribute, Point< 2 > >(
                                  HOLE_PIECE_PLANE_POSITIONS, Point< 2 >{},
                                  AttributeProperties{ false, true } );
        {
            // The solver is sized for two unknowns per vertex, the plane coordinates. The scope
            // ends the LSCM run before the flattened surface is built from its attribute.
            LSCM lscm{ piece_mesh_, parameters, LinearSolver{ 2 * piece_mesh_.nb_vertices() } };
            lscm.compute();
        }
        auto flattened = create_parameterized_surface( piece_mesh_, HOLE_PIECE_PLANE_POSITIONS );
        positions_3d_ = flattened->vertex_attribute_manager()
                            .find_or_create_attribute< VariableAttribute, Point< 3 > >(
                                FLATTENED_PIECE_POSITIONS, Point< 3 >{},
                                AttributeProperties{ false, true } );
        // Vertex v of the flattened mesh gets the 3-D point of piece vertex v. Vertices added
        // later, such as chord middles, have their positions set where they are created.
        for( index_t v = 0; v < piece_mesh_.nb_vertices(); v++ )
        {
            positions_3d_->set_value( v, piece_mesh_.point( v ) );
        }
        return flattened;
    }

    void HolePieceRemesher::prepare_flattened_piece( TriangulatedSurface< 2 >& flattened )
    {
        auto builder = TriangulatedSurfaceBuilder< 2 >::create( flattened );
        // Collar triangles are deleted before the edge set is taken, so chains are tested against
        // the piece without its collar.
        if( !collar_triangles_.empty() )
        {
            std::vector< bool > collar( flattened.nb_polygons(), false );
            for( const auto polygon : collar_triangles_ )
            {
                collar.at( polygon ) = true;
            }
            builder->delete_polygons( collar );
        }
        const auto piece_edges = directed_edges( flattened );
        for( const auto& chain : element_chains_ )
        {
            // A chain of two vertices is a single edge and is already its own chord.
            if( chain.size() < 3 )
            {
                continue;
            }
            close_chain( flattened, *builder, piece_edges, chain );
        }
        builder->compute_polygon_adjacencies();
        // Strips of elements that run along one macro edge in opposite
        // directions meet at vertices of their paths: the 2-D front edits
        // the piece with a modifier that needs one fan per vertex. Fixed
        // vertices are split by the front itself, which gives their copies
        // the output vertex of the original.
        const auto fixed = output().fixed_macro_vertices;
        split_pinched_vertices< 2 >( flattened, *builder, [fixed]( index_t vertex ) {
            return std::find( fixed.begin(), fixed.end(), vertex ) == fixed.end();
        } );
    }

    bool HolePieceRemesher::is_folded( const TriangulatedSurface< 2 >& flattened )
    {
        for( index_t p = 0; p < flattened.nb_polygons(); p++ )
        {
            const auto vertices = flattened.polygon_vertices( p );
            // Flat triangles count as folded, like clockwise ones.
            if( !( orient( flattened.point( vertices[0] ), flattened.point( vertices[1] ),
                       flattened.point( vertices[2] ) )
                    > 0 ) )
            {
                return true;
            }
        }
        return false;
    }

    std::optional< std::vector< index_t > > HolePieceRemesher::cover_chord_polygon(
        TriangulatedSurface< 2 >& flattened ) const
    {
        std::vector< index_t > corners;
        std::vector< Point< 2 > > ring;
        // The chord polygon's corners are the last vertex of each element chain, taken in chain
        // order.
        for( const auto& chain : element_chains_ )
        {
            corners.push_back( chain.back() );
            ring.push_back( flattened.point( chain.back() ) );
        }
        if( ring.size() < 3 || !is_simple_counter_clockwise( ring ) )
        {
            return std::nullopt;
        }
        const auto triangles = clip_ears( ring );
        if( triangles.empty() )
        {
            return std::nullopt;
        }
        // Every test comes before the first edit, so a nullopt answer leaves the flattened piece
        // unchanged.
        auto builder = TriangulatedSurfaceBuilder< 2 >::create( flattened );
        builder->delete_polygons( std::vector< bool >( flattened.nb_polygons(), true ) );
        for( const auto& triangle : triangles )
        {
            builder->create_triangle(
                { corners[triangle[0]], corners[triangle[1]], corners[triangle[2]] } );
        }
        builder->compute_polygon_adjacencies();
        return corners;
    }

    FrontalResult< 2 > HolePieceRemesher::remesh_piece_in_plane()
    {
        auto flattened = parameterize_piece();
        prepare_flattened_piece( *flattened );
        // By default the front keeps the fixed macro vertices given at construction.
        absl::Span< const index_t > fixed = output().fixed_macro_vertices;
        // Where paths and chords fold the piece over itself (elements running
        // along one macro edge both ways, paths bulging out of their chords
        // along the piece's border), the front would run on a folded
        // domain: it meshes the chord polygon instead, the hole the output
        // leaves, whose corners are the only vertices it must keep.
        std::optional< std::vector< index_t > > corners;
        // corners is declared outside the branch so that the span taken from it stays valid
        // through the 2-D front.
        if( is_folded( *flattened ) )
        {
            corners = cover_chord_polygon( *flattened );
            if( corners )
            {
                fixed = *corners;
            }
        }
        auto builder = TriangulatedSurfaceBuilder< 2 >::create( *flattened );
        // The whole piece is meshed at one constant size, the metric at piece vertex 0, so the
        // piece needs at least one vertex.
        const ConstantMetric< 2 > size{ output().metric->point_metric( piece_mesh_.point( 0 ) ) };
        return run_frontal_remesher_2d( *flattened, *builder, size, fixed );
    }

    FrontalResult< 3 > HolePieceRemesher::remesh()
    {
        auto plane = remesh_piece_in_plane();
        auto& record = output();
        const auto& plane_mesh = *plane.mesh;
        for( index_t v = 0; v < plane_mesh.nb_vertices(); v++ )
        {
            // Points are created in plane-vertex order, each at the 3-D position of the flattened
            // vertex it came from, so copy_triangles can reuse the plane's vertex indices.
            record.builder->create_point(
                lifted_point( plane.created_vertices.at( v ).first ) );
        }
        copy_triangles( *record.builder, plane_mesh );
        FrontalResult< 3 > answer;
        answer.mesh = std::move( record.mesh );
        answer.created_vertices = std::move( plane.created_vertices );
        for( auto& hole : plane.holes )
        {
            FrontalHolePiece< 3 > lifted;
            lifted.mesh = TriangulatedSurface< 3 >::create();
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( *lifted.mesh );
            for( index_t v = 0; v < hole.mesh->nb_vertices(); v++ )
            {
                // A hole's vertices are lifted through their macro vertices in the plane mesh. Its
                // triangles and adjacencies keep their indices, and its output vertices move over
                // unchanged.
                builder->create_point( lifted_point( hole.macro_vertices.at( v ) ) );
            }
            for( index_t p = 0; p < hole.mesh->nb_polygons(); p++ )
            {
                builder->create_triangle( { hole.mesh->polygon_vertex( { p, 0 } ),
                    hole.mesh->polygon_vertex( { p, 1 } ),
                    hole.mesh->polygon_vertex( { p, 2 } ) } );
            }
            for( index_t p = 0; p < hole.mesh->nb_polygons(); p++ )
            {
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    if( const auto adjacent = hole.mesh->polygon_adjacent( { p, e } ) )
                    {
                        builder->set_polygon_adjacent( { p, e }, *adjacent );
                    }
                }
            }
            lifted.output_vertices = std::move( hole.output_vertices );
            answer.holes.push_back( std::move( lifted ) );
        }
        return answer;
    }

    void copy_triangles(
        TriangulatedSurfaceBuilder< 3 >& target, const SurfaceMesh< 2 >& source )
    {
        // Vertex and polygon indices are used unchanged. All triangles are created before any
        // adjacency is set, so links to later triangles resolve.
        for( index_t p = 0; p < source.nb_polygons(); p++ )
        {
            target.create_triangle( { source.polygon_vertex( { p, 0 } ),
                source.polygon_vertex( { p, 1 } ), source.polygon_vertex( { p, 2 } ) } );
        }
        for( index_t p = 0; p < source.nb_polygons(); p++ )
        {
            for( const local_index_t e : { 0, 1, 2 } )
            {
                if( const auto adjacent = source.polygon_adjacent( { p, e } ) )
                {
                    target.set_polygon_adjacent( { p, e }, *adjacent );
                }
            }
        }
    }
} // namespace orvane::internal

namespace orvane::internal
{
    FrontalResult< 3 > run_frontal_remesher_3d( const TriangulatedSurface< 3 >& macro,
        TriangulatedSurfaceBuilder< 3 >& builder,
        const Metric< 3 >& metric,
        absl::Span< const index_t > fixed_macro_vertices )
    {
        // Each call builds its own remesher and fills a fresh result.
        FrontalResult< 3 > result;
        FrontalRemesher3D remesher{ macro, builder, metric, fixed_macro_vertices };
        remesher.remesh( result );
        return result;
    }

    FrontalResult< 2 > run_frontal_remesher_2d( const TriangulatedSurface< 2 >& macro,
        TriangulatedSurfaceBuilder< 2 >& builder,
        const Metric< 2 >& metric,
        absl::Span< const index_t > fixed_macro_vertices )
    {
        // Same as the 3-D wrapper, with a planar macro mesh and metric.
        FrontalResult< 2 > result;
        FrontalRemesher2D remesher{ macro, builder, metric, fixed_macro_vertices };
        remesher.remesh( result );
        return result;
    }
} // namespace orvane::internal
