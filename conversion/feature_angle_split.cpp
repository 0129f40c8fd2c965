/*
 * Splits a boundary representation model along a feature angle. Every corner, line and surface
 * mesh is cloned with its component's id. Line vertices where a line turns sharply are gathered
 * into one extra point set. Surface adjacency is unset across polygon edges whose neighbouring
 * normals differ by more than the threshold, and a model is then rebuilt from the meshes. For each
 * surface, normals are computed in parallel and missing ones are filled from neighbours; sharp
 * edges are found per chunk in parallel tasks, edges bounding thin pieces are filtered out, and
 * the remaining adjacencies are unset in one builder pass.
 */
#include <conversion/feature_angle_split.hpp>

#include <conversion/model_builder_from_meshes.hpp>

#include <cmath>
#include <type_traits>

#include <absl/container/flat_hash_set.h>

#include <openorvane/basic/async.hpp>
#include <openorvane/geometry/basic_objects.hpp>
#include <openorvane/geometry/mensuration.hpp>
#include <openorvane/mesh/connected_groups.hpp>
#include <openorvane/basic/identifier.hpp>
#include <openorvane/mesh/surface_mesh_builder.hpp>

namespace orvane
{
    namespace detail
    {
        namespace
        {
            // Used only by feature_angle_threshold to turn degrees into radians.
            constexpr double PI = 3.141592653589793;

            /// Clones of the components' meshes with the components' ids, in
            /// range order; the meshes are cloned side by side.
            template < typename Mesh, typename Range >
            std::vector< std::unique_ptr< Mesh > > clone_meshes( const Range& components )
            {
                using Component = std::decay_t< decltype( *std::begin( components ) ) >;
                // parallel_for works by index, so the range is first listed as pointers that can
                // be reached by position.
                std::vector< const Component* > listed;
                for( const auto& component : components )
                {
                    listed.push_back( &component );
                }
                // Sized up front: each task writes only its own slot, so the vector is filled
                // without locking.
                std::vector< std::unique_ptr< Mesh > > clones( listed.size() );
                async::parallel_for(
                    0, static_cast< index_t >( listed.size() ), [&]( index_t c ) {
                        auto clone = listed[c]->mesh().clone();
                        // The clone carries the id of its component rather than a fresh one.
                        IdentifierBuilder{ *clone }.set_id( listed[c]->id() );
                        clones[c] = std::move( clone );
                    } );
                return clones;
            }

            /// Gives every polygon without normal reachable from `seed`
            /// through polygons without normal the given normal, depth
            /// first, each as it is popped.
            void spread_normal( const SurfaceMesh< 3 >& mesh,
                PolygonNormals& normals,
                index_t seed,
                const Vector< 3 >& normal )
            {
                std::vector< index_t > stack{ seed };
                while( !stack.empty() )
                {
                    const auto polygon = stack.back();
                    stack.pop_back();
                    // A polygon can be pushed by two neighbours before it is popped, so it is
                    // skipped once it already holds a normal.
                    if( normals[polygon] )
                    {
                        continue;
                    }
                    normals[polygon] = normal;
                    for( local_index_t e = 0; e < mesh.nb_polygon_vertices( polygon ); e++ )
                    {
                        const auto adjacent = mesh.polygon_adjacent( { polygon, e } );
                        // Only polygons still without a normal are pushed, so the walk never
                        // crosses into polygons that had their own normal.
                        if( adjacent && !normals[*adjacent] )
                        {
                            stack.push_back( *adjacent );
                        }
                    }
                }
            }

            /// Removes from the lists the sharp edges that bound a piece the
            /// cut would leave no wider than the 1e-6 tolerance: twice its
            /// area at most 1e-6 times the length of its border (its mean
            /// width). Such a piece, a needle beside a line, would become a
            /// surface whose bounding lines any remeshing draws onto each
            /// other, leaving nothing of it; kept joined to its neighbours,
            /// it is remeshed with them. Lists keep their pairs (an edge,
            /// then its neighbour's edge).
            void keep_thin_pieces_joined( const SurfaceMesh< 3 >& mesh,
                std::vector< std::vector< PolygonEdge > >& lists )
            {
                using EdgeKey = std::pair< index_t, local_index_t >;
                // Holds both sides of each sharp edge, since the lists pair an edge with its
                // neighbour's edge.
                absl::flat_hash_set< EdgeKey > sharp;
                for( const auto& list : lists )
                {
                    for( const auto& edge : list )
                    {
                        sharp.emplace( edge.polygon_id, edge.edge_id );
                    }
                }
                // With no sharp edge nothing is cut, so no piece can be thin.
                if( sharp.empty() )
                {
                    return;
                }
                const auto nb_polygons = mesh.nb_polygons();
                // The pieces the cut would make: polygons joined across the
                // edges that are not sharp.
                const auto pieces = detail::connected_groups( nb_polygons, [&]( auto&& link ) {
                    for( index_t polygon = 0; polygon < nb_polygons; polygon++ )
                    {
                        for( local_index_t e = 0; e < mesh.nb_polygon_vertices( polygon ); e++ )
                        {
                            const auto adjacent = mesh.polygon_adjacent( { polygon, e } );
                            if( adjacent && !sharp.contains( EdgeKey{ polygon, e } ) )
                            {
                                link( polygon, adjacent.value() );
                            }
                        }
                    }
                } );
                // Double areas come from a fan of triangles from the first vertex; a unit square
                // gives two triangles of area 0.5, so double_area 2.
                std::vector< double > double_area( pieces.groups.size(), 0. );
                std::vector< double > border( pieces.groups.size(), 0. );
                for( index_t polygon = 0; polygon < nb_polygons; polygon++ )
                {
                    const auto piece = pieces.group_of[polygon];
                    const auto vertices = mesh.polygon_vertices( polygon );
                    for( std::size_t v = 2; v < vertices.size(); v++ )
                    {
                        double_area[piece] += 2.
                                              * triangle_area( Triangle< 3 >{
                                                  mesh.point( vertices[0] ),
                                                  mesh.point( vertices[v - 1] ),
                                                  mesh.point( vertices[v] ) } );
                    }
                    // Mesh boundary edges and sharp edges count, each on its own side, so a sharp
                    // edge adds its length to both pieces it separates.
                    for( local_index_t e = 0; e < mesh.nb_polygon_vertices( polygon ); e++ )
                    {
                        if( !mesh.polygon_adjacent( { polygon, e } )
                            || sharp.contains( EdgeKey{ polygon, e } ) )
                        {
                            border[piece] += mesh.edge_length( { polygon, e } );
                        }
                    }
                }
                // A strip of length 1 and width w has a double area of 2w and a border of about 2,
                // so it is thin when w is at most the tolerance. A piece with no border is never
                // thin.
                const auto is_thin = [&]( index_t polygon ) {
                    const auto piece = pieces.group_of[polygon];
                    return border[piece] > 0.
                           && double_area[piece] <= GLOBAL_EPSILON * border[piece];
                };
                for( auto& list : lists )
                {
                    std::vector< PolygonEdge > kept;
                    kept.reserve( list.size() );
                    // Both edges of a pair are dropped together, so adjacency stays unset on both
                    // sides or on neither; a trailing unpaired entry is dropped.
                    for( std::size_t pair = 0; pair + 1 < list.size(); pair += 2 )
                    {
                        if( is_thin( list[pair].polygon_id )
                            || is_thin( list[pair + 1].polygon_id ) )
                        {
                            continue;
                        }
                        kept.push_back( list[pair] );
                        kept.push_back( list[pair + 1] );
                    }
                    list = std::move( kept );
                }
            }

            void split_surface_along_sharp_edges( SurfaceMesh< 3 >& mesh, double threshold )
            {
                // Computed once and shared read-only by every task.
                const auto normals = polygon_normals( mesh );
                const auto nb_polygons = mesh.nb_polygons();
                // Gives nb_chunks full chunks plus a last one ending at nb_polygons. With 10
                // polygons and a grain of 4, the ranges are [0,4), [4,8) and [8,10); when the
                // count is a multiple of the grain, the last range is empty.
                const auto chunk = async::grain( nb_polygons );
                std::vector< async::Task< std::vector< PolygonEdge > > > tasks;
                const auto nb_chunks = nb_polygons / chunk;
                tasks.reserve( nb_chunks + 1 );
                // Tasks only read the mesh through this reference; adjacency changes only in the
                // continuation, after every search is done.
                const SurfaceMesh< 3 >& readable = mesh;
                for( index_t k = 0; k <= nb_chunks; k++ )
                {
                    const auto begin = k * chunk;
                    const auto end = k == nb_chunks ? nb_polygons : begin + chunk;
                    tasks.push_back( async::spawn( [&readable, &normals, threshold, begin, end] {
                        return find_sharp_edges( readable, normals, threshold, begin, end );
                    } ) );
                }
                // get() blocks until the continuation has run, so the mesh is already cut when
                // this returns.
                async::when_all( std::move( tasks ) )
                    .then( [&mesh]( std::vector< async::Task< std::vector< PolygonEdge > > >&&
                                       done ) {
                        std::vector< std::vector< PolygonEdge > > lists;
                        lists.reserve( done.size() );
                        for( auto& task : done )
                        {
                            lists.push_back( task.get() );
                        }
                        // Lists stay in chunk order; filtering happens before any adjacency is
                        // unset, so pieces are measured on the uncut mesh.
                        keep_thin_pieces_joined( mesh, lists );
                        unset_sharp_edges( mesh, lists );
                    } )
                    .get();
            }
        } // namespace

        namespace
        {
            /// The split of the clones of a model's meshes.
            std::tuple< BRep, ModelMappings > split_clones(
                std::vector< std::unique_ptr< PointSet< 3 > > > corners,
                std::vector< std::unique_ptr< EdgedCurve< 3 > > > lines,
                std::vector< std::unique_ptr< SurfaceMesh< 3 > > > surfaces,
                double angle,
                SurfaceMappings surface_mappings = SurfaceMappings::made )
            {
                // Sharp line vertices become one extra point set, appended after the cloned
                // corners.
                corners.push_back( sharp_line_vertices( lines, angle ) );
                // Surfaces are cut in place before their pointers are taken for the build.
                split_surfaces_along_sharp_edges( surfaces, angle );
                const auto corner_pointers = mesh_pointers( corners );
                const auto line_pointers = mesh_pointers( lines );
                const auto surface_pointers = mesh_pointers( surfaces );
                return build_brep_from_meshes(
                    corner_pointers, line_pointers, surface_pointers, surface_mappings );
            }
        } // namespace

        std::tuple< BRep, ModelMappings > split_brep_by_feature_angle(
            const BRep& model, double angle )
        {
            // Works on clones, so the given model is left unchanged.
            return split_clones( clone_corner_meshes( model ), clone_line_meshes( model ),
                clone_surface_meshes( model ), angle );
        }

        std::tuple< BRep, ModelMappings > split_brep_by_feature_angle(
            BRep&& model, double angle, SurfaceMappings surface_mappings )
        {
            auto meshes = clone_model_meshes( model );
            // The source model is released before the split; the clones own their own copies of
            // the meshes.
            model = BRep{};
            return split_meshes_by_feature_angle( std::move( meshes ), angle, surface_mappings );
        }

        index_t ModelMeshes::nb_polygons() const
        {
            // Sum of the polygon counts of every surface mesh; corners and lines do not count.
            index_t total{ 0 };
            for( const auto& surface : surfaces )
            {
                total += surface->nb_polygons();
            }
            return total;
        }

        ModelMeshes ModelMeshes::clone() const
        {
            // Clones one after another, unlike clone_meshes, and copies each mesh's id onto its
            // clone.
            const auto cloned = []( const auto& meshes ) {
                using Mesh = typename std::decay_t< decltype( meshes ) >::value_type::element_type;
                std::vector< std::unique_ptr< Mesh > > clones;
                for( const auto& mesh : meshes )
                {
                    auto clone = mesh->clone();
                    IdentifierBuilder{ *clone }.set_id( mesh->id() );
                    clones.push_back( std::move( clone ) );
                }
                return clones;
            };
            return { cloned( corners ), cloned( lines ), cloned( surfaces ) };
        }

        ModelMeshes clone_model_meshes( const BRep& model )
        {
            return { clone_corner_meshes( model ), clone_line_meshes( model ),
                clone_surface_meshes( model ) };
        }

        std::tuple< BRep, ModelMappings > split_meshes_by_feature_angle(
            ModelMeshes meshes, double angle, SurfaceMappings surface_mappings )
        {
            return split_clones( std::move( meshes.corners ), std::move( meshes.lines ),
                std::move( meshes.surfaces ), angle, surface_mappings );
        }

        double feature_angle_threshold( double angle )
        {
            // Angle in degrees. An angle of 30 gives cos(150°) ≈ -0.866, so a pair of directions
            // counts as sharp only when they are at least 150 degrees apart.
            return std::cos( ( 180. - angle ) * PI / 180. );
        }

        std::vector< std::unique_ptr< PointSet< 3 > > > clone_corner_meshes( const BRep& model )
        {
            return clone_meshes< PointSet< 3 > >( model.corners() );
        }

        std::vector< std::unique_ptr< EdgedCurve< 3 > > > clone_line_meshes( const BRep& model )
        {
            return clone_meshes< EdgedCurve< 3 > >( model.lines() );
        }

        std::vector< std::unique_ptr< SurfaceMesh< 3 > > > clone_surface_meshes(
            const BRep& model )
        {
            return clone_meshes< SurfaceMesh< 3 > >( model.surfaces() );
        }

        std::unique_ptr< PointSet< 3 > > sharp_line_vertices(
            absl::Span< const std::unique_ptr< EdgedCurve< 3 > > > lines, double angle )
        {
            const auto threshold = feature_angle_threshold( angle );
            auto sharp = PointSet< 3 >::create();
            auto builder = PointSetBuilder< 3 >::create( *sharp );
            for( const auto& line : lines )
            {
                for( index_t vertex = 0; vertex < line->nb_vertices(); vertex++ )
                {
                    const auto& around = line->edges_around_vertex( vertex );
                    // Only vertices with exactly two edges around them are tested; line ends and
                    // branch points are skipped.
                    if( around.size() != 2 )
                    {
                        continue;
                    }
                    const auto& point = line->point( vertex );
                    // The opposite end of each edge around the vertex gives its two neighbours
                    // along the line.
                    const auto& previous = line->point( line->edge_vertex( around[0].opposite() ) );
                    const auto& next = line->point( line->edge_vertex( around[1].opposite() ) );
                    const auto incoming = Vector< 3 >{ previous, point }.normalize();
                    const auto outgoing = Vector< 3 >{ point, next }.normalize();
                    // A straight line gives a dot of 1. With an angle of 30, a line doubling back
                    // (dot -1) is sharp, but a right angle (dot 0) is not.
                    if( threshold >= incoming.dot( outgoing ) )
                    {
                        // Only the point is copied into the new set; the line itself is not split
                        // here.
                        builder->create_point( point );
                    }
                }
            }
            return sharp;
        }

        void split_surfaces_along_sharp_edges(
            absl::Span< const std::unique_ptr< SurfaceMesh< 3 > > > surfaces, double angle )
        {
            const auto threshold = feature_angle_threshold( angle );
            for( const auto& surface : surfaces )
            {
                split_surface_along_sharp_edges( *surface, threshold );
            }
        }

        PolygonNormals polygon_normals( const SurfaceMesh< 3 >& mesh )
        {
            const auto nb_polygons = mesh.nb_polygons();
            PolygonNormals normals( nb_polygons );
            // Each slot is written by its own task; a polygon for which the mesh gives no normal
            // keeps an empty slot.
            async::parallel_for( 0, nb_polygons, [&mesh, &normals]( index_t polygon ) {
                normals[polygon] = mesh.polygon_normal( polygon );
            } );
            // Sequential pass. A polygon without a normal takes the normal of its first neighbour
            // that has one, and spread_normal gives it to the polygon's whole region of
            // normal-less polygons. Later polygons of that region are then skipped. Regions with
            // no neighbour holding a normal stay empty.
            for( index_t polygon = 0; polygon < nb_polygons; polygon++ )
            {
                if( normals[polygon] )
                {
                    continue;
                }
                for( local_index_t e = 0; e < mesh.nb_polygon_vertices( polygon ); e++ )
                {
                    const auto adjacent = mesh.polygon_adjacent( { polygon, e } );
                    if( adjacent && normals[*adjacent] )
                    {
                        const auto normal = *normals[*adjacent];
                        spread_normal( mesh, normals, polygon, normal );
                        break;
                    }
                }
            }
            return normals;
        }

        std::vector< PolygonEdge > find_sharp_edges( const SurfaceMesh< 3 >& mesh,
            const PolygonNormals& normals,
            double threshold,
            index_t begin,
            index_t end )
        {
            // Each sharp edge is stored as a pair: the edge, then the matching edge of its
            // neighbour.
            std::vector< PolygonEdge > sharp;
            for( index_t polygon = begin; polygon < end; polygon++ )
            {
                const auto& normal = normals[polygon];
                if( !normal )
                {
                    continue;
                }
                for( local_index_t e = 0; e < mesh.nb_polygon_vertices( polygon ); e++ )
                {
                    const PolygonEdge edge{ polygon, e };
                    const auto adjacent = mesh.polygon_adjacent_edge( edge );
                    // Every interior edge is met from both sides; only the side whose polygon
                    // index is not smaller reports it, so a pair is listed once even across
                    // chunks. Polygons without a normal never give sharp edges.
                    if( !adjacent || adjacent->polygon_id < polygon
                        || !normals[adjacent->polygon_id] )
                    {
                        continue;
                    }
                    // A dot of normals at or below the threshold means the faces meet at the
                    // feature angle or more sharply.
                    if( normal->dot( *normals[adjacent->polygon_id] ) <= threshold )
                    {
                        sharp.push_back( edge );
                        sharp.push_back( *adjacent );
                    }
                }
            }
            return sharp;
        }

        void unset_sharp_edges(
            SurfaceMesh< 3 >& mesh, absl::Span< const std::vector< PolygonEdge > > sharp_edges )
        {
            // One builder serves all lists; both edges of each pair are unset, so neither polygon
            // keeps the other as adjacent.
            auto builder = SurfaceMeshBuilder< 3 >::create( mesh );
            for( const auto& list : sharp_edges )
            {
                for( const auto& edge : list )
                {
                    builder->unset_polygon_adjacent( edge );
                }
            }
        }
    } // namespace detail
} // namespace orvane
