#include <explicit/degenerate_elements.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/variable_attribute.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/distance.hpp>
#include <openorvane/geometry/predicates.hpp>
#include <openorvane/mesh/edged_curve.hpp>
#include <openorvane/mesh/triangulated_surface.hpp>
#include <openorvane/mesh/triangulated_surface_builder.hpp>

#include <explicit/zone_integration.hpp>

namespace
{
    using namespace orvane;
    using internal::ElementOriginList;
    using EdgeKey = std::pair< index_t, index_t >;

    EdgeKey edge_key( index_t v0, index_t v1 )
    {
        return v0 < v1 ? EdgeKey{ v0, v1 } : EdgeKey{ v1, v0 };
    }

    bool is_degenerate( const TriangulatedSurface< 3 >& surface, index_t polygon )
    {
        return surface.triangle( polygon ).minimum_height() <= GLOBAL_EPSILON;
    }

    /// One round of repairs over a surface whose dead polygons are flagged;
    /// the polygons a repair edits are not touched again in the round, so
    /// the round's tables stay true for every repair it makes.
    class RepairRound
    {
    public:
        RepairRound( TriangulatedSurface< 3 >& surface,
            TriangulatedSurfaceBuilder< 3 >& builder,
            VariableAttribute< ElementOriginList >* origins,
            std::vector< bool >& dead )
            : surface_( surface ),
              builder_( builder ),
              origins_( origins ),
              dead_( dead ),
              touched_( surface.nb_polygons(), false )
        {
            for( index_t polygon = 0; polygon < surface_.nb_polygons(); polygon++ )
            {
                if( dead_[polygon] )
                {
                    continue;
                }
                const auto vertices = surface_.polygon_vertices( polygon );
                for( const local_index_t e : { 0, 1, 2 } )
                {
                    edges_[edge_key( vertices[e], vertices[( e + 1 ) % 3] )].push_back(
                        polygon );
                    vertex_polygons_[vertices[e]].push_back( polygon );
                }
            }
        }

        /// Repairs the triangle when nothing of this round touched it or its
        /// neighbours; returns whether it did.
        bool repair( index_t polygon )
        {
            if( dead_[polygon] || touched_[polygon] || !is_degenerate( surface_, polygon ) )
            {
                return false;
            }
            const auto triangle = surface_.triangle( polygon );
            const auto vertices = surface_.polygon_vertices( polygon );
            std::array< double, 3 > lengths;
            for( const local_index_t e : { 0, 1, 2 } )
            {
                lengths[e] = point_point_distance(
                    triangle.vertices()[e], triangle.vertices()[( e + 1 ) % 3] );
            }
            const auto shortest = static_cast< local_index_t >(
                std::min_element( lengths.begin(), lengths.end() ) - lengths.begin() );
            if( lengths[shortest] <= GLOBAL_EPSILON )
            {
                return collapse( vertices[shortest], vertices[( shortest + 1 ) % 3] );
            }
            const auto longest = static_cast< local_index_t >(
                std::max_element( lengths.begin(), lengths.end() ) - lengths.begin() );
            return swap( polygon, longest );
        }

    private:
        /// Gives every polygon of one end the other end (the smaller index
        /// stays, for a result free of visiting order).
        bool collapse( index_t v0, index_t v1 )
        {
            const auto kept = std::min( v0, v1 );
            const auto removed = std::max( v0, v1 );
            const auto& around = vertex_polygons_[removed];
            for( const auto polygon : around )
            {
                if( touched_[polygon] && !dead_[polygon] )
                {
                    return false;
                }
            }
            for( const auto polygon : vertex_polygons_[kept] )
            {
                if( touched_[polygon] && !dead_[polygon] )
                {
                    return false;
                }
            }
            if( makes_twin( kept, removed ) )
            {
                return false;
            }
            for( const auto polygon : around )
            {
                if( dead_[polygon] )
                {
                    continue;
                }
                touched_[polygon] = true;
                const auto vertices = surface_.polygon_vertices( polygon );
                bool repeated{ false };
                for( const local_index_t corner : { 0, 1, 2 } )
                {
                    repeated = repeated || vertices[corner] == kept;
                }
                if( repeated )
                {
                    dead_[polygon] = true;
                    continue;
                }
                for( const local_index_t corner : { 0, 1, 2 } )
                {
                    if( vertices[corner] == removed )
                    {
                        builder_.set_polygon_vertex( { polygon, corner }, kept );
                    }
                }
            }
            for( const auto polygon : vertex_polygons_[kept] )
            {
                touched_[polygon] = true;
            }
            return true;
        }

        /// Whether giving the polygons of `removed` the vertex `kept` would
        /// put one of them on the vertices of another polygon: a vertex next
        /// to both ends that is not the apex of a polygon on the edge
        /// between them (the link condition) gives twin polygons, which no
        /// later repair tells apart.
        bool makes_twin( index_t kept, index_t removed ) const
        {
            const auto around_kept = vertex_polygons_.find( kept );
            if( around_kept == vertex_polygons_.end() )
            {
                return false;
            }
            std::vector< std::array< index_t, 3 > > existing;
            for( const auto polygon : around_kept->second )
            {
                if( !dead_[polygon] )
                {
                    existing.push_back( sorted_vertices( polygon, removed, kept ) );
                }
            }
            for( const auto polygon : vertex_polygons_.at( removed ) )
            {
                if( dead_[polygon] )
                {
                    continue;
                }
                const auto vertices = sorted_vertices( polygon, removed, kept );
                if( std::adjacent_find( vertices.begin(), vertices.end() ) != vertices.end() )
                {
                    // The polygon holds both ends: it goes.
                    continue;
                }
                if( std::find( existing.begin(), existing.end(), vertices ) != existing.end() )
                {
                    return true;
                }
            }
            return false;
        }

        /// The polygon's vertices with `from` read as `to`, sorted.
        std::array< index_t, 3 > sorted_vertices(
            index_t polygon, index_t from, index_t to ) const
        {
            const auto vertices = surface_.polygon_vertices( polygon );
            std::array< index_t, 3 > result;
            for( const local_index_t corner : { 0, 1, 2 } )
            {
                result[corner] = vertices[corner] == from ? to : vertices[corner];
            }
            std::sort( result.begin(), result.end() );
            return result;
        }

        /// Swaps the edge with the one polygon across it; a cap on the border
        /// is deleted.
        bool swap( index_t polygon, local_index_t edge )
        {
            const auto vertices = surface_.polygon_vertices( polygon );
            const auto a = vertices[edge];
            const auto b = vertices[( edge + 1 ) % 3];
            const auto c = vertices[( edge + 2 ) % 3];
            const auto [across, nb_across] = polygon_across( polygon, a, b );
            if( nb_across == 0 )
            {
                dead_[polygon] = true;
                touched_[polygon] = true;
                return true;
            }
            if( nb_across > 1 || touched_[across] )
            {
                return false;
            }
            // The polygon across must run the edge the other way: b, a, d.
            const auto other = surface_.polygon_vertices( across );
            local_index_t at_b{ 3 };
            for( const local_index_t corner : { 0, 1, 2 } )
            {
                if( other[corner] == b && other[( corner + 1 ) % 3] == a )
                {
                    at_b = corner;
                }
            }
            if( at_b == 3 )
            {
                return false;
            }
            const local_index_t at_a = ( at_b + 1 ) % 3;
            const auto d = other[( at_b + 2 ) % 3];
            if( d == c || !keeps_orientation( across, a, b, c, d ) )
            {
                return false;
            }
            // Where the edge a-c is short and both b and d lie nearly along
            // it, either diagonal leaves a cap on it and swapping would only
            // turn the pair back and forth: a point on the far side d-b
            // gives a-c a third corner instead.
            if( is_cap( a, d, c ) || is_cap( d, b, c ) )
            {
                if( split_far_side( polygon, across, { a, b, c, d } ) )
                {
                    return true;
                }
            }
            // An edge c-d there already would give the new polygons twins.
            if( const auto existing = edges_.find( edge_key( c, d ) );
                existing != edges_.end()
                && std::any_of( existing->second.begin(), existing->second.end(),
                    [this]( index_t other ) {
                        return !dead_[other];
                    } ) )
            {
                return false;
            }
            // (a, b, c) and (b, a, d) become (a, d, c) and (d, b, c).
            builder_.set_polygon_vertex(
                { polygon, static_cast< local_index_t >( ( edge + 1 ) % 3 ) }, d );
            builder_.set_polygon_vertex( { across, at_a }, c );
            touched_[polygon] = true;
            touched_[across] = true;
            if( origins_ )
            {
                auto merged = merged_origins( polygon, across );
                origins_->set_value( polygon, merged );
                origins_->set_value( across, std::move( merged ) );
            }
            return true;
        }

        /// The live polygon other than `polygon` on the edge v0-v1 (the last
        /// one listed when there are several, NO_ID when none) and how many
        /// there are.
        std::pair< index_t, index_t > polygon_across( index_t polygon, index_t v0, index_t v1 ) const
        {
            index_t across{ NO_ID };
            index_t count{ 0 };
            for( const auto other : edges_.at( edge_key( v0, v1 ) ) )
            {
                if( other != polygon && !dead_[other] )
                {
                    across = other;
                    count++;
                }
            }
            return { across, count };
        }

        bool is_cap( index_t v0, index_t v1, index_t v2 ) const
        {
            return Triangle< 3 >{ surface_.point( v0 ), surface_.point( v1 ), surface_.point( v2 ) }
                       .minimum_height()
                   <= GLOBAL_EPSILON;
        }

        /// Whether the triangle is no cap and faces, on the coordinate plane
        /// `axis`, as `reference` tells.
        static bool is_sound( const std::array< Point< 3 >, 3 >& corners,
            local_index_t axis,
            SIDE reference )
        {
            const Triangle< 3 > triangle{ corners[0], corners[1], corners[2] };
            return triangle.minimum_height() > GLOBAL_EPSILON
                   && triangle_area_sign( triangle, axis ) == reference;
        }

        /// The sign of the polygon's area on the coordinate plane its normal
        /// shows best, with that plane; nothing for a flat polygon.
        std::optional< std::pair< local_index_t, SIDE > > facing( index_t polygon ) const
        {
            const auto triangle = surface_.triangle( polygon );
            const auto normal = triangle.normal();
            if( !normal )
            {
                return std::nullopt;
            }
            const auto axis = dominant_axis( *normal );
            const auto sign = triangle_area_sign( triangle, axis );
            if( sign == SIDE::zero )
            {
                return std::nullopt;
            }
            return std::make_pair( axis, sign );
        }

        /// The pair (a, b, c) and (b, a, d), bounded by a, d, b, c, becomes
        /// (a, d, s), (s, b, c) and (a, s, c), where s is the point of d-b
        /// nearest to the middle of a-c; the one polygon across d-b, (b, d,
        /// e), becomes (b, s, e) and (s, d, e). Done only when none of the
        /// new triangles is a cap and each faces as the polygon it comes
        /// from, so the surface keeps its shape and stays closed; the new
        /// triangles share the provenance of those they come from.
        bool split_far_side( index_t polygon, index_t across, const std::array< index_t, 4 >& corners )
        {
            const auto [a, b, c, d] = corners;
            const auto [beyond, nb_beyond] = polygon_across( across, d, b );
            if( nb_beyond > 1 || ( beyond != NO_ID && touched_[beyond] ) )
            {
                return false;
            }
            const auto& pa = surface_.point( a );
            const auto& pb = surface_.point( b );
            const auto& pc = surface_.point( c );
            const auto& pd = surface_.point( d );
            const Vector< 3 > side{ pd, pb };
            const auto squared = side.length2();
            if( squared <= GLOBAL_EPSILON2 )
            {
                return false;
            }
            const Vector< 3 > to_middle{ pd, ( pa + pc ) / 2. };
            const auto split =
                pd + side * std::clamp( to_middle.dot( side ) / squared, 0., 1. );
            const auto pair_facing = facing( across );
            if( !pair_facing
                || !is_sound( { pa, pd, split }, pair_facing->first, pair_facing->second )
                || !is_sound( { split, pb, pc }, pair_facing->first, pair_facing->second )
                || !is_sound( { pa, split, pc }, pair_facing->first, pair_facing->second ) )
            {
                return false;
            }
            local_index_t at_d{ 3 };
            index_t e{ NO_ID };
            if( beyond != NO_ID )
            {
                const auto vertices = surface_.polygon_vertices( beyond );
                for( const local_index_t corner : { 0, 1, 2 } )
                {
                    if( vertices[corner] == b && vertices[( corner + 1 ) % 3] == d )
                    {
                        at_d = static_cast< local_index_t >( ( corner + 1 ) % 3 );
                        e = vertices[( corner + 2 ) % 3];
                    }
                }
                const auto beyond_facing = facing( beyond );
                if( at_d == 3 || !beyond_facing
                    || !is_sound( { pb, split, surface_.point( e ) }, beyond_facing->first,
                        beyond_facing->second )
                    || !is_sound( { split, pd, surface_.point( e ) }, beyond_facing->first,
                        beyond_facing->second ) )
                {
                    return false;
                }
            }
            const auto s = builder_.create_point( split );
            const auto vertices = surface_.polygon_vertices( polygon );
            const auto other = surface_.polygon_vertices( across );
            for( const local_index_t corner : { 0, 1, 2 } )
            {
                // (a, b, c) becomes (s, b, c); (b, a, d) becomes (s, a, d).
                if( vertices[corner] == a )
                {
                    builder_.set_polygon_vertex( { polygon, corner }, s );
                }
                if( other[corner] == b )
                {
                    builder_.set_polygon_vertex( { across, corner }, s );
                }
            }
            auto merged = merged_origins( polygon, across );
            const auto middle = builder_.create_triangle( { a, s, c } );
            mark_new( middle );
            touched_[polygon] = true;
            touched_[across] = true;
            if( beyond != NO_ID )
            {
                builder_.set_polygon_vertex( { beyond, at_d }, s );
                const auto outer = builder_.create_triangle( { s, d, e } );
                mark_new( outer );
                touched_[beyond] = true;
                if( origins_ )
                {
                    origins_->set_value( outer, origins_->value( beyond ) );
                }
            }
            if( origins_ )
            {
                origins_->set_value( polygon, merged );
                origins_->set_value( across, merged );
                origins_->set_value( middle, std::move( merged ) );
            }
            return true;
        }

        /// A polygon made by this round: alive, and not repaired again in it.
        void mark_new( index_t polygon )
        {
            if( dead_.size() <= polygon )
            {
                dead_.resize( polygon + 1, false );
            }
            if( touched_.size() <= polygon )
            {
                touched_.resize( polygon + 1, false );
            }
            touched_[polygon] = true;
        }

        ElementOriginList merged_origins( index_t first, index_t second ) const
        {
            if( !origins_ )
            {
                return {};
            }
            auto merged = origins_->value( first );
            for( const auto origin : origins_->value( second ) )
            {
                if( std::find( merged.begin(), merged.end(), origin ) == merged.end() )
                {
                    merged.push_back( origin );
                }
            }
            return merged;
        }

        static local_index_t dominant_axis( const Vector< 3 >& normal )
        {
            local_index_t axis{ 0 };
            for( const local_index_t i : { 1, 2 } )
            {
                if( std::abs( normal.value( i ) ) > std::abs( normal.value( axis ) ) )
                {
                    axis = i;
                }
            }
            return axis;
        }

        /// Whether (a, d, c) and (d, b, c) face as the polygon across does,
        /// judged exactly on the coordinate plane that polygon shows best.
        bool keeps_orientation( index_t across, index_t a, index_t b, index_t c, index_t d ) const
        {
            const auto reference = facing( across );
            if( !reference )
            {
                return false;
            }
            const auto [axis, sign] = *reference;
            const auto& pa = surface_.point( a );
            const auto& pb = surface_.point( b );
            const auto& pc = surface_.point( c );
            const auto& pd = surface_.point( d );
            return triangle_area_sign( Triangle< 3 >{ pa, pd, pc }, axis ) == sign
                   && triangle_area_sign( Triangle< 3 >{ pd, pb, pc }, axis ) == sign;
        }

        TriangulatedSurface< 3 >& surface_;
        TriangulatedSurfaceBuilder< 3 >& builder_;
        VariableAttribute< ElementOriginList >* origins_;
        std::vector< bool >& dead_;
        std::vector< bool > touched_;
        absl::flat_hash_map< EdgeKey, absl::InlinedVector< index_t, 2 > > edges_;
        absl::flat_hash_map< index_t, absl::InlinedVector< index_t, 8 > > vertex_polygons_;
    };

    /// The live degenerate polygons, in increasing order. The test reads
    /// the surface only: the polygons are tested side by side, then listed
    /// in order.
    std::vector< index_t > degenerate_polygons(
        const TriangulatedSurface< 3 >& surface, const std::vector< bool >& dead )
    {
        const auto nb_polygons = surface.nb_polygons();
        std::vector< char > degenerate( nb_polygons, 0 );
        async::parallel_for( 0, nb_polygons, [&surface, &dead, &degenerate]( index_t polygon ) {
            if( !dead[polygon] && is_degenerate( surface, polygon ) )
            {
                degenerate[polygon] = 1;
            }
        } );
        std::vector< index_t > result;
        for( index_t polygon = 0; polygon < nb_polygons; polygon++ )
        {
            if( degenerate[polygon] != 0 )
            {
                result.push_back( polygon );
            }
        }
        return result;
    }

    index_t find_root( std::vector< index_t >& parent, index_t vertex )
    {
        while( parent[vertex] != vertex )
        {
            parent[vertex] = parent[parent[vertex]];
            vertex = parent[vertex];
        }
        return vertex;
    }
} // namespace

namespace orvane
{
    namespace internal
    {
        index_t remove_degenerate_triangles(
            TriangulatedSurface< 3 >& surface, SurfaceAdjacencies adjacencies )
        {
            auto builder = TriangulatedSurfaceBuilder< 3 >::create( surface );
            std::shared_ptr< VariableAttribute< ElementOriginList > > origins;
            if( surface.polygon_attribute_manager().attribute_exists(
                    ELEMENT_ORIGIN_ATTRIBUTE ) )
            {
                origins = surface.polygon_attribute_manager()
                              .find_or_create_attribute< VariableAttribute,
                                  ElementOriginList >(
                                  ELEMENT_ORIGIN_ATTRIBUTE, ElementOriginList{} );
            }
            std::vector< bool > dead( surface.nb_polygons(), false );
            for( index_t round = 0; round < MAX_DEGENERATE_REPAIR_ROUNDS; round++ )
            {
                const auto degenerate = degenerate_polygons( surface, dead );
                if( degenerate.empty() )
                {
                    if( round == 0 )
                    {
                        // Nothing was degenerate and nothing changed: a
                        // surface whose adjacencies and vertices are as
                        // the deletion below would leave them is done,
                        // any other only needs them recomputed.
                        builder.reset();
                        if( adjacencies == SurfaceAdjacencies::stale )
                        {
                            delete_surface_polygons( surface, dead );
                        }
                        return 0;
                    }
                    break;
                }
                RepairRound repairs{ surface, *builder, origins.get(), dead };
                bool repaired{ false };
                for( const auto polygon : degenerate )
                {
                    repaired = repairs.repair( polygon ) || repaired;
                }
                if( !repaired )
                {
                    break;
                }
            }
            for( const auto polygon : degenerate_polygons( surface, dead ) )
            {
                dead[polygon] = true;
            }
            const auto nb_deleted =
                static_cast< index_t >( std::count( dead.begin(), dead.end(), true ) );
            builder.reset();
            delete_surface_polygons( surface, dead );
            return nb_deleted;
        }

        index_t remove_degenerate_edges( EdgedCurve< 3 >& curve )
        {
            std::vector< bool > to_delete( curve.nb_edges(), false );
            std::vector< index_t > parent( curve.nb_vertices() );
            std::iota( parent.begin(), parent.end(), 0 );
            index_t count{ 0 };
            for( index_t edge = 0; edge < curve.nb_edges(); edge++ )
            {
                if( curve.edge_length( edge ) <= GLOBAL_EPSILON )
                {
                    to_delete[edge] = true;
                    count++;
                    const auto r0 = find_root( parent, curve.edge_vertex( { edge, 0 } ) );
                    const auto r1 = find_root( parent, curve.edge_vertex( { edge, 1 } ) );
                    // The smaller index stays, whatever the edge order.
                    parent[std::max( r0, r1 )] = std::min( r0, r1 );
                }
            }
            auto builder = EdgedCurveBuilder< 3 >::create( curve );
            if( count > 0 )
            {
                for( index_t edge = 0; edge < curve.nb_edges(); edge++ )
                {
                    if( to_delete[edge] )
                    {
                        continue;
                    }
                    for( const local_index_t end : { 0, 1 } )
                    {
                        const auto vertex = curve.edge_vertex( { edge, end } );
                        const auto root = find_root( parent, vertex );
                        if( root != vertex )
                        {
                            builder->set_edge_vertex( { edge, end }, root );
                        }
                    }
                }
            }
            builder->delete_edges( to_delete );
            builder->delete_isolated_vertices();
            return count;
        }
    } // namespace internal
} // namespace orvane
