/*
 * Builds, from a tetrahedral background solid and the provenance records its vertices, edges and
 * facets carry, point sets, curves and triangulated surfaces that copy the solid's elements lying
 * on each input mesh. A private Impl behind MeshesExtracterfromBackgroundSolid owns the output
 * maps: they are keyed by input mesh id and, for surfaces, also by input polygon, so each surface
 * patch holds the background facets carrying one input polygon. The constructor runs first, then
 * extract_points, extract_curves and extract_surfaces. The last of these finishes every patch in
 * parallel: it computes adjacencies, orients each connected piece like its input polygon and
 * attaches edge provenance attributes. Free helpers flip polygons, renumber vertex maps, and drop
 * builders and vertex maps once simplification is over.
 */
#include <explicit/extracted_meshes.hpp>

#include <numeric>

#include <openorvane/basic/chunked_for.hpp>
#include <openorvane/basic/attribute_manager.hpp>
#include <openorvane/basic/exception.hpp>
#include <openorvane/mesh/edges.hpp>
#include <openorvane/mesh/facets.hpp>
#include <openorvane/mesh/repair_polygon_orientations.hpp>
#include <openorvane/mesh/tetrahedral_solid.hpp>

namespace orvane
{
    namespace detail
    {
        // Rewrites each value through old2new and erases entries whose value is past old2new's end
        // or maps to NO_ID. For example, with old2new {2, NO_ID, 0}, the entries 5→0, 6→1 and 7→9
        // become 5→2, and keys 6 and 7 are erased. Keys are never changed.
        void renumber_vertex_map( absl::flat_hash_map< index_t, index_t >& map,
            absl::Span< const index_t > old2new )
        {
            for( auto entry = map.begin(); entry != map.end(); )
            {
                const auto renumbered = entry->second < old2new.size()
                                            ? old2new[entry->second]
                                            : NO_ID;
                if( renumbered == NO_ID )
                {
                    // The iterator is advanced before the erase, so the loop goes on from the
                    // entry after the erased one.
                    map.erase( entry++ );
                    continue;
                }
                entry->second = renumbered;
                ++entry;
            }
        }
    } // namespace detail

    namespace internal
    {
        namespace
        {
            /// The solid's provenance list as the extracted meshes hold it.
            template < typename Record >
            std::vector< Record > to_vector( const CompactList< Record >& list )
            {
                // The extracted meshes store provenance as std::vector, so the CompactList's
                // records are copied into one.
                return { list.begin(), list.end() };
            }

            // Shared by point set, curve and surface records. find_or_create reuses attributes the
            // mesh already has. Vertex origin defaults to NO_ID, and component records default to
            // an empty list.
            template < typename Record >
            void create_vertex_attributes( Record& record )
            {
                auto& manager = record.mesh->vertex_attribute_manager();
                record.vertex_origin =
                    manager.template find_or_create_attribute< VariableAttribute,
                        index_t >( "extracted_vertex_origin", NO_ID );
                record.component_vertices =
                    manager.template find_or_create_attribute< VariableAttribute,
                        CompactList< MeshVertex > >(
                        "extracted_component_vertices", {} );
            }

            // Unlike curves and surfaces, the point set record never goes through its vertex_map
            // during extraction.
            ExtractedPointSet create_extracted_point_set()
            {
                ExtractedPointSet record;
                record.mesh = PointSet< 3 >::create();
                record.builder = PointSetBuilder< 3 >::create( *record.mesh );
                create_vertex_attributes( record );
                return record;
            }

            /// The polygons of each connected piece of the surface (linked
            /// through adjacencies), pieces in the order of their
            /// lowest-index polygon, polygons breadth first.
            std::vector< std::vector< index_t > > connected_pieces(
                const TriangulatedSurface< 3 >& mesh )
            {
                // Breadth-first walk in which each piece vector is also its own queue: next walks
                // the piece while newly met adjacent polygons are appended behind it.
                std::vector< std::vector< index_t > > pieces;
                std::vector< bool > visited( mesh.nb_polygons(), false );
                for( index_t seed = 0; seed < mesh.nb_polygons(); ++seed )
                {
                    if( visited[seed] )
                    {
                        continue;
                    }
                    auto& piece = pieces.emplace_back();
                    // A polygon is marked when it is pushed, not when it is popped, so it enters
                    // only one piece and only once. For example, with 0 adjacent to 1 and 3 and
                    // with 2 alone, the pieces are {0, 1, 3} and {2}.
                    visited[seed] = true;
                    piece.push_back( seed );
                    for( std::size_t next = 0; next < piece.size(); ++next )
                    {
                        const auto polygon = piece[next];
                        // Triangles only, so three edges.
                        for( const local_index_t e : { 0, 1, 2 } )
                        {
                            const auto adjacent =
                                mesh.polygon_adjacent( { polygon, e } );
                            if( adjacent && !visited[adjacent.value()] )
                            {
                                visited[adjacent.value()] = true;
                                piece.push_back( adjacent.value() );
                            }
                        }
                    }
                }
                return pieces;
            }
        } // namespace

        // The moved-from maps are cleared explicitly, so the source is left with no records
        // whatever state a moved-from map would otherwise have.
        ExtractedMeshes::ExtractedMeshes( ExtractedMeshes&& other ) noexcept
            : point_sets( std::move( other.point_sets ) ),
              curves( std::move( other.curves ) ),
              surfaces( std::move( other.surfaces ) )
        {
            other.point_sets.clear();
            other.curves.clear();
            other.surfaces.clear();
        }

        ExtractedMeshes& ExtractedMeshes::operator=(
            ExtractedMeshes&& other ) noexcept
        {
            // The same clearing is done after assignment, so both sides never share records.
            point_sets = std::move( other.point_sets );
            curves = std::move( other.curves );
            surfaces = std::move( other.surfaces );
            other.point_sets.clear();
            other.curves.clear();
            other.surfaces.clear();
            return *this;
        }

        ExtractedMeshes::~ExtractedMeshes() = default;

        // Besides the vertex attributes, each edge gets the background edge it copies (NO_ID by
        // default) and that edge's provenance records.
        ExtractedCurve create_extracted_curve()
        {
            ExtractedCurve record;
            record.mesh = EdgedCurve< 3 >::create();
            record.builder = EdgedCurveBuilder< 3 >::create( *record.mesh );
            create_vertex_attributes( record );
            auto& edges = record.mesh->edge_attribute_manager();
            record.edge_origin =
                edges.find_or_create_attribute< VariableAttribute, index_t >(
                    "extracted_edge_origin", NO_ID );
            record.component_edges = edges.find_or_create_attribute<
                VariableAttribute, std::vector< MeshEdge > >(
                "extracted_component_edges", {} );
            return record;
        }

        ExtractedSurface create_extracted_surface()
        {
            ExtractedSurface record;
            record.mesh = TriangulatedSurface< 3 >::create();
            record.builder =
                TriangulatedSurfaceBuilder< 3 >::create( *record.mesh );
            create_surface_attributes( record );
            return record;
        }

        // Public so that it can also run on a surface record whose mesh was built elsewhere;
        // attributes already present are reused.
        void create_surface_attributes( ExtractedSurface& surface )
        {
            create_vertex_attributes( surface );
            auto& polygons = surface.mesh->polygon_attribute_manager();
            surface.polygon_origin =
                polygons.find_or_create_attribute< VariableAttribute, index_t >(
                    "extracted_polygon_origin", NO_ID );
            surface.component_facets = polygons.find_or_create_attribute<
                VariableAttribute, CompactList< MeshPolygon > >(
                "extracted_component_facets", {} );
        }

        void create_edge_attributes( ExtractedSurface& surface )
        {
            // Edges are enabled first because both attributes are created on the edges' attribute
            // manager.
            surface.mesh->enable_edges();
            auto& edges = surface.mesh->edges().edge_attribute_manager();
            surface.edge_components = edges.find_or_create_attribute<
                VariableAttribute, std::vector< MeshEdge > >(
                "extracted_edge_components", {}, { true, false } );
            surface.edge_incident_components =
                edges.find_or_create_attribute< VariableAttribute,
                    CompactList< index_t > >(
                    "extracted_edge_incident_components", {}, { true, false } );
        }

        // Reverses each listed polygon while keeping its adjacencies. For example, triangle (a, b,
        // c) with edges ab, bc, ca becomes (a, c, b) with edges ac, cb, ba, which are the old
        // edges 2, 1 and 0.
        void flip_polygons( const TriangulatedSurface< 3 >& mesh,
            TriangulatedSurfaceBuilder< 3 >& builder,
            absl::Span< const index_t > polygons )
        {
            for( const auto polygon : polygons )
            {
                const auto vertices = mesh.polygon_vertices( polygon );
                const auto nb = static_cast< local_index_t >( vertices.size() );
                // Adjacencies are read before any write, since they are rewritten into the same
                // slots and later reads would see overwritten values.
                absl::InlinedVector< std::optional< index_t >, 3 > adjacents;
                for( local_index_t e = 0; e < nb; ++e )
                {
                    adjacents.push_back( mesh.polygon_adjacent( { polygon, e } ) );
                }
                // Vertex 0 stays first and the others are reversed, so that
                // the edge that ran from vertex j to j + 1 now runs, reversed,
                // at position nb - 1 - j: the adjacency list is reversed whole.
                for( local_index_t v = 1; v < nb; ++v )
                {
                    builder.set_polygon_vertex(
                        { polygon, v }, vertices[nb - v] );
                }
                for( local_index_t e = 0; e < nb; ++e )
                {
                    // New edge e is old edge nb - 1 - e; for a triangle, 0↔2 and 1 stays.
                    const auto& adjacent = adjacents[nb - 1 - e];
                    if( adjacent )
                    {
                        builder.set_polygon_adjacent(
                            { polygon, e }, adjacent.value() );
                    }
                    else
                    {
                        builder.unset_polygon_adjacent( { polygon, e } );
                    }
                }
                // Each vertex is associated again with a corner of the polygon, because the corner
                // it was tied to may now hold another vertex.
                for( local_index_t v = 0; v < nb; ++v )
                {
                    builder.associate_polygon_vertex_to_vertex(
                        { polygon, v }, mesh.polygon_vertex( { polygon, v } ) );
                }
            }
        }

        // Drops what only simplification needs: builders, vertex maps and the surfaces' edge
        // attributes. Meshes and their origin and component attributes stay.
        void release_simplification_state( ExtractedMeshes& meshes )
        {
            for( auto& entry : meshes.point_sets )
            {
                entry.second.builder.reset();
                entry.second.vertex_map = {};
            }
            for( auto& entry : meshes.curves )
            {
                entry.second.builder.reset();
                entry.second.vertex_map = {};
            }
            for( auto& [surface, patches] : meshes.surfaces )
            {
                for( auto& [polygon, patch] : patches )
                {
                    patch.edge_components.reset();
                    patch.edge_incident_components.reset();
                    // Edges are disabled through the builder, so this must happen before the
                    // builder is reset.
                    if( patch.builder && patch.mesh->are_edges_enabled() )
                    {
                        patch.builder->disable_edges();
                    }
                    patch.builder.reset();
                    // Replaced by an empty map rather than cleared, so the map's storage goes as
                    // well.
                    patch.vertex_map = {};
                }
            }
        }

        // Flips every polygon: the indices 0 to nb_polygons - 1 are listed by iota.
        void flip_surface( const TriangulatedSurface< 3 >& mesh,
            TriangulatedSurfaceBuilder< 3 >& builder )
        {
            std::vector< index_t > all( mesh.nb_polygons() );
            std::iota( all.begin(), all.end(), index_t{ 0 } );
            flip_polygons( mesh, builder, all );
        }

        class MeshesExtracterfromBackgroundSolid::Impl
        {
        public:
            // An id that appears twice in the spans gets one record. Surfaces start with an empty
            // patch map, which extract_surfaces fills lazily; try_emplace leaves an existing entry
            // untouched.
            Impl( const TetrahedralSolid< 3 >& solid,
                absl::Span< const std::unique_ptr< PointSet< 3 > > > point_sets,
                absl::Span< const std::unique_ptr< EdgedCurve< 3 > > > curves,
                absl::Span< const std::unique_ptr< TriangulatedSurface< 3 > > >
                    surfaces )
                : solid_( solid ), provenance_( solid ), surfaces_( surfaces )
            {
                for( const auto& point_set : point_sets )
                {
                    if( !meshes_.point_sets.contains( point_set->id() ) )
                    {
                        meshes_.point_sets.emplace(
                            point_set->id(), create_extracted_point_set() );
                    }
                }
                for( const auto& curve : curves )
                {
                    if( !meshes_.curves.contains( curve->id() ) )
                    {
                        meshes_.curves.emplace(
                            curve->id(), create_extracted_curve() );
                    }
                }
                for( const auto& surface : surfaces )
                {
                    meshes_.surfaces.try_emplace( surface->id() );
                }
            }

            // Each record of a vertex whose mesh is an extracted point set yields a new point,
            // with no vertex_map lookup, so two records of one point set on the same vertex give
            // two points. Records of other meshes are skipped.
            void extract_points()
            {
                for( index_t v = 0; v < solid_.nb_vertices(); ++v )
                {
                    const auto& records = provenance_.init_vertex_ids( v );
                    for( const auto& record : records )
                    {
                        const auto found = meshes_.point_sets.find( record.mesh_id );
                        if( found == meshes_.point_sets.end() )
                        {
                            continue;
                        }
                        auto& output = found->second;
                        const auto vertex =
                            output.builder->create_point( solid_.point( v ) );
                        output.vertex_origin->set_value( vertex, v );
                        // Stores every record of the background vertex, not only this point set's.
                        output.component_vertices->set_value( vertex, records );
                    }
                }
            }

            // Each background edge with a record in an extracted curve becomes a curve edge. Its
            // ends go through output_vertex, so edges sharing a background vertex share a curve
            // vertex and the curve stays connected.
            void extract_curves()
            {
                const auto& edges = solid_.edges();
                for( index_t e = 0; e < edges.nb_edges(); ++e )
                {
                    const auto& records = provenance_.init_edge_ids( e );
                    for( const auto& record : records )
                    {
                        const auto found = meshes_.curves.find( record.mesh_id );
                        if( found == meshes_.curves.end() )
                        {
                            continue;
                        }
                        auto& output = found->second;
                        const auto& ends = edges.edge_vertices( e );
                        const auto v0 = output_vertex( output, ends[0] );
                        const auto v1 = output_vertex( output, ends[1] );
                        const auto edge = output.builder->create_edge( v0, v1 );
                        output.edge_origin->set_value( edge, e );
                        output.component_edges->set_value( edge, to_vector( records ) );
                    }
                }
            }

            void extract_surfaces()
            {
                const auto& facets = solid_.facets();
                for( index_t f = 0; f < facets.nb_facets(); ++f )
                {
                    const auto& records = provenance_.init_facet_ids( f );
                    // Facets that carry no input polygon give no triangle.
                    if( records.empty() )
                    {
                        continue;
                    }
                    for( const auto& record : records )
                    {
                        // at requires each facet record's mesh to be one of the surfaces passed to
                        // the constructor. Patches are keyed by record.element, the input polygon.
                        auto& patches = meshes_.surfaces.at( record.mesh_id );
                        auto patch = patches.find( record.element );
                        if( patch == patches.end() )
                        {
                            patch = patches
                                        .emplace( record.element,
                                            create_extracted_surface() )
                                        .first;
                        }
                        // A facet carried by several polygons is appended to each of their
                        // patches.
                        add_facet( patch->second, f );
                    }
                }
                // Each patch is finished from its own mesh and the solid
                // alone: the patches are finished side by side.
                std::vector< std::pair< uuid, ExtractedSurface* > > listed;
                // Sorted keys give listed a fixed order, whatever the hash order. The pointers
                // stay valid because nothing is inserted into the maps while patches are finished.
                for( const auto& surface_id : detail::sorted_keys( meshes_.surfaces ) )
                {
                    auto& patches = meshes_.surfaces.at( surface_id );
                    for( const auto polygon : detail::sorted_keys( patches ) )
                    {
                        listed.emplace_back( surface_id, &patches.at( polygon ) );
                    }
                }
                // Each index finishes a different patch and writes only that patch's mesh and
                // attributes; the solid and the provenance are only read.
                async::chunked_for(
                    static_cast< index_t >( listed.size() ), [this, &listed]( index_t p ) {
                        finish_patch( listed[p].first, *listed[p].second );
                    } );
            }

            // Builds a standalone patch from the given background facets and finishes it like the
            // others, but does not add it to the extracted meshes.
            ExtractedSurface extract_patch(
                const uuid& surface_id, absl::Span< const index_t > facets )
            {
                auto patch = create_extracted_surface();
                for( const auto f : facets )
                {
                    add_facet( patch, f );
                }
                finish_patch( surface_id, patch );
                return patch;
            }

            // Finds the input surface by linear search on id. It then returns the normal of the
            // input polygon named by the facet's first record from that surface. It throws when
            // the surface is not among those given or the facet has no record from it.
            Vector< 3 > original_triangle_normal(
                const uuid& surface_id, index_t facet ) const
            {
                const TriangulatedSurface< 3 >* surface{ nullptr };
                for( const auto& candidate : surfaces_ )
                {
                    if( candidate->id() == surface_id )
                    {
                        surface = candidate.get();
                        break;
                    }
                }
                if( surface != nullptr )
                {
                    for( const auto& record : provenance_.init_facet_ids( facet ) )
                    {
                        if( record.mesh_id == surface_id )
                        {
                            return surface->polygon_normal( record.element ).value();
                        }
                    }
                }
                throw OpenOrvaneException{
                    "[MeshesExtracterfromBackgroundSolid::original_triangle_"
                    "normal] Wrong mapping between output and input polygons "
                    "(origins)"
                };
            }

            const BackgroundProvenance& provenance() const
            {
                return provenance_;
            }

            ExtractedMeshes& meshes()
            {
                return meshes_;
            }

        private:
            /// Appends the background facet to the patch as a triangle.
            void add_facet( ExtractedSurface& output, index_t facet )
            {
                // Builds a triangle from the facet's vertices in their stored order, reusing patch
                // vertices through output_vertex. The triangle keeps the facet index and all of
                // the facet's records, including those of other meshes.
                const auto& vertices = solid_.facets().facet_vertices( facet );
                const std::array< index_t, 3 > triangle{
                    output_vertex( output, vertices[0] ),
                    output_vertex( output, vertices[1] ),
                    output_vertex( output, vertices[2] )
                };
                const auto polygon = output.builder->create_triangle( triangle );
                output.polygon_origin->set_value( polygon, facet );
                output.component_facets->set_value(
                    polygon, provenance_.init_facet_ids( facet ) );
            }

            // Gives each background vertex one output vertex per record by means of vertex_map.
            // The first request creates the point at the solid's position and sets its origin and
            // records. For example, facets (4, 7, 9) then (7, 9, 12) map to vertices (0, 1, 2)
            // then (1, 2, 3).
            template < typename Record >
            index_t output_vertex( Record& output, index_t background_vertex )
            {
                const auto found = output.vertex_map.find( background_vertex );
                if( found != output.vertex_map.end() )
                {
                    return found->second;
                }
                const auto vertex =
                    output.builder->create_point( solid_.point( background_vertex ) );
                output.vertex_map.emplace( background_vertex, vertex );
                output.vertex_origin->set_value( vertex, background_vertex );
                output.component_vertices->set_value(
                    vertex, provenance_.init_vertex_ids( background_vertex ) );
                return vertex;
            }

            void finish_patch( const uuid& surface_id, ExtractedSurface& patch )
            {
                auto& mesh = *patch.mesh;
                // Adjacencies must exist before repair_polygon_orientations and connected_pieces,
                // both of which walk them.
                patch.builder->compute_polygon_adjacencies();
                // After this repair, every piece is assumed consistently oriented, so one polygon
                // per piece is enough to decide whether the whole piece must be flipped.
                repair_polygon_orientations( mesh );
                // Each connected piece is oriented on its own: pieces of one
                // polygon that share no edge know nothing of each other's
                // orientation.
                for( const auto& piece : connected_pieces( mesh ) )
                {
                    for( const auto polygon : piece )
                    {
                        // Polygons without a normal are passed over. The first polygon with a
                        // normal decides for its piece, and a piece made only of such polygons
                        // keeps its orientation.
                        const auto normal = mesh.polygon_normal( polygon );
                        if( !normal )
                        {
                            continue;
                        }
                        const auto reference = original_triangle_normal(
                            surface_id, patch.polygon_origin->value( polygon ) );
                        if( normal->dot( reference ) < 0. )
                        {
                            // The whole piece is flipped so that it stays as consistent as the
                            // repair left it.
                            flip_polygons( mesh, *patch.builder, piece );
                        }
                        break;
                    }
                }
                // Edges are enabled only after the flips, so they are computed from the final
                // polygons.
                create_edge_attributes( patch );
                const auto& edges = mesh.edges();
                for( index_t e = 0; e < edges.nb_edges(); ++e )
                {
                    const auto& ends = edges.edge_vertices( e );
                    const std::array< index_t, 2 > background{
                        patch.vertex_origin->value( ends[0] ),
                        patch.vertex_origin->value( ends[1] )
                    };
                    // Every patch edge joins the origin vertices of a background facet's edge,
                    // because triangles are copies of facets, so the lookup finds that background
                    // edge.
                    const auto edge =
                        provenance_.edge_from_vertices( background ).value();
                    patch.edge_components->set_value(
                        e, to_vector( provenance_.init_edge_ids( edge ) ) );
                    // Kept for the whole simplification in every patch: the
                    // facets alone, whose records the solid holds, rather
                    // than a copy of their records per edge and per patch.
                    const auto facets = provenance_.facets_around_edge( background );
                    // The facet indices are copied into a CompactList, the attribute's type.
                    CompactList< index_t > incident;
                    for( const auto facet : facets )
                    {
                        incident.push_back( facet );
                    }
                    patch.edge_incident_components->set_value( e, std::move( incident ) );
                }
            }

            // The solid and the span over the caller's surfaces are held by reference and view, so
            // both must outlive the extracter.
            const TetrahedralSolid< 3 >& solid_;
            // Built from the solid in the constructor; every extraction reads its vertex, edge and
            // facet records.
            BackgroundProvenance provenance_;
            absl::Span< const std::unique_ptr< TriangulatedSurface< 3 > > > surfaces_;
            ExtractedMeshes meshes_;
        };

        // All state lives in Impl; the public methods below only forward to it.
        MeshesExtracterfromBackgroundSolid::MeshesExtracterfromBackgroundSolid(
            const TetrahedralSolid< 3 >& solid,
            absl::Span< const std::unique_ptr< PointSet< 3 > > > point_sets,
            absl::Span< const std::unique_ptr< EdgedCurve< 3 > > > curves,
            absl::Span< const std::unique_ptr< TriangulatedSurface< 3 > > > surfaces )
            : impl_{ std::make_unique< Impl >(
                solid, point_sets, curves, surfaces ) }
        {
        }

        MeshesExtracterfromBackgroundSolid::~MeshesExtracterfromBackgroundSolid() =
            default;

        void MeshesExtracterfromBackgroundSolid::extract_points()
        {
            impl_->extract_points();
        }

        void MeshesExtracterfromBackgroundSolid::extract_curves()
        {
            impl_->extract_curves();
        }

        void MeshesExtracterfromBackgroundSolid::extract_surfaces()
        {
            impl_->extract_surfaces();
        }

        const BackgroundProvenance&
            MeshesExtracterfromBackgroundSolid::provenance() const
        {
            return impl_->provenance();
        }

        // Returns a reference into the extracter, valid while it lives and until
        // take_extracted_meshes.
        ExtractedMeshes& MeshesExtracterfromBackgroundSolid::extracted_meshes()
        {
            return impl_->meshes();
        }

        ExtractedMeshes MeshesExtracterfromBackgroundSolid::take_extracted_meshes()
        {
            // The move constructor clears the extracter's maps, including the surface entries the
            // constructor made. A later extract_surfaces would therefore find no surface for its
            // records through at.
            return std::move( impl_->meshes() );
        }

        ExtractedSurface MeshesExtracterfromBackgroundSolid::extract_patch(
            const uuid& surface, absl::Span< const index_t > facets )
        {
            // The returned patch is independent of the extracted meshes and keeps its builder and
            // vertex map.
            return impl_->extract_patch( surface, facets );
        }

        Vector< 3 > MeshesExtracterfromBackgroundSolid::original_triangle_normal(
            const uuid& surface, index_t facet ) const
        {
            return impl_->original_triangle_normal( surface, facet );
        }
    } // namespace internal
} // namespace orvane
